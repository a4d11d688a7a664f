#!/usr/bin/env python3
# Writes sample.rtfd by hand: TXT.rtf in the layout a Cocoa text editor saves (an ungrouped
# font table, \uc0 Unicode escapes, "\" line ends, a \NeXTGraphic attachment and its
# placeholder character) with the same content as sample.fodt, and the picture it names.
import os
os.chdir(os.path.dirname(os.path.abspath(__file__)))
os.makedirs('sample.rtfd', exist_ok=True)
import base64
P='\\'  # a backslash before the line feed ends a paragraph
png=base64.b64decode('iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR42mM4IScHRwzEcQCxYxBB00rMDQAAAABJRU5ErkJggg==')
open('sample.rtfd/picture.png','wb').write(png)
def u(t):
    out=''
    for ch in t:
        out+= ch if ord(ch)<128 else '\\u%d ' % ord(ch)
    return out
L=[]
L.append(r'{\rtf1\ansi\ansicpg1252\cocoartf2761')
L.append(r'\cocoatextscaling0\cocoaplatform0{\fonttbl\f0\fswiss\fcharset0 Helvetica;\f1\fnil\fcharset134 PingFangSC-Regular;\f2\fmodern\fcharset0 Courier;}')
L.append(r'{\colortbl;\red255\green255\blue255;\red255\green255\blue0;}')
L.append(r'{\*\expandedcolortbl;;\csgenericrgb\c100000\c100000\c0;}')
L.append(r"{\*\listtable{\list\listtemplateid1\listhybrid{\listlevel\levelnfc23\levelnfcn23\leveljc0\leveljcn0\levelfollow0\levelstartat1\levelspace360\levelindent0{\*\levelmarker \{disc\}}{\leveltext\leveltemplateid1\'01\uc0\u8226 ;}{\levelnumbers;}\fi-360\li720\lin720 }{\listlevel\levelnfc0\levelnfcn0\leveljc0\leveljcn0\levelfollow0\levelstartat1\levelspace360\levelindent0{\*\levelmarker \{decimal\}.}{\leveltext\leveltemplateid2\'02\'01.;}{\levelnumbers\'01;}\fi-360\li1440\lin1440 }{\listname ;}\listid1}}")
L.append(r'{\*\listoverridetable{\listoverride\listid1\listoverridecount0\ls1}}')
L.append(r'\paperw11900\paperh16840\margl1440\margr1440\vieww11520\viewh8400\viewkind0')
L.append(r'\pard\tx566\pardirnatural\partightenfactor0')
L.append('')
L.append(r'\f1\fs48 \cf0 \uc0 '+u('季度报告')+r' \f0 Quarterly report\fs24 '+P)
L.append(r'\f1 '+u('这是第一段正文，写明本季度的工作情况。其中有')+r'\b '+u('粗体文字')+r'\b0 '+u('、')+r'\i '+u('斜体文字')+r'\i0 '+u('和')+r'\cb2 '+u('黄色高亮')+r'\cb1 '+u('三种样式，其余都是普通的正文字。')+P)
L.append(r'\fs36 '+u('工作要点')+r'\fs24 '+P)
L.append(r'\pard\tx220\tx720\pardeftab720\li720\fi-720\pardirnatural\partightenfactor0')
L.append(r'\ls1\ilvl0\cf0 {\listtext	\uc0\u8226 	}'+u('第一项：整理文档')+P)
L.append(r'\pard\tx940\tx1440\pardeftab720\li1440\fi-1440\pardirnatural\partightenfactor0')
L.append(r'\ls1\ilvl1\cf0 {\listtext	1.	}'+u('子项一：收集材料')+P)
L.append(r'{\listtext	2.	}'+u('子项二：分类归档')+P)
L.append(r'\pard\tx220\tx720\pardeftab720\li720\fi-720\pardirnatural\partightenfactor0')
L.append(r'\ls1\ilvl0\cf0 {\listtext	\uc0\u8226 	}'+u('第二项：发布结果')+P)
L.append(r'\pard\tx566\pardirnatural\partightenfactor0')
L.append(r'\cf0 \fs36 '+u('数据表')+r'\fs24 '+P)
cell=r'\clvertalc \clshdrawnil \clwWidth2000\clftsWidth3 \clbrdrt\brdrnil \clbrdrl\brdrnil \clbrdrb\brdrnil \clbrdrr\brdrnil \clpadl100 \clpadr100 \gaph'
L.append(r'\itap1\trowd \taflags0 \trgaph108\trleft-108 '+cell+r'\clmgf \cellx2880'+cell+r'\clmrg \cellx5760'+cell+r'\cellx8640')
L.append(r'\pard\intbl\itap1\pardeftab720\partightenfactor0')
L.append(r'\cf0 '+u('合并的表头')+r'\cell ')
L.append(r'\pard\intbl\itap1\cell ')
L.append(r'\pard\intbl\itap1\pardeftab720\partightenfactor0')
L.append(r'\cf0 '+u('第三列')+r'\cell \row')
for r in [['北京','12','34'],['上海','56','78']]:
    L.append(r'\itap1\trowd \taflags0 \trgaph108\trleft-108 '+cell+r'\cellx2880'+cell+r'\cellx5760'+cell+r'\cellx8640')
    for i,t in enumerate(r):
        L.append(r'\pard\intbl\itap1\pardeftab720\partightenfactor0')
        L.append(r'\cf0 '+u(t)+r'\cell '+(r'\row' if i==2 else ''))
L.append(r'\pard\pardeftab720\partightenfactor0')
L.append(r'\cf0 '+u('下面是一段程序：')+P)
L.append(r'\f2 int main() \{'+P)
L.append(r'    return 0;'+P)
L.append(r'\}'+P)
L.append(r'\f1 '+u('详情请访问')+r'{\field{\*\fldinst{HYPERLINK "https://example.com/report"}}{\fldrslt \ul '+u('示例网站')+r'}}'+u('，那里有完整的说明和历史数据。')+P)
L.append(u('图片如下：')+r'{{\NeXTGraphic picture.png \width80 \height80 \appleattachmentpadding0 \appleembedtype0 \appleaqc')
L.append(r"}\'ac}"+P)
L.append(u('最后一段正文，说明下一季度的计划和需要的支持，并感谢各位同事的帮助。')+'}')
open('sample.rtfd/TXT.rtf','w').write('\n'.join(L)+'\n')
